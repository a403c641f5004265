// Behaviours of the embedded interpreter that a simulator process sees:
// how it exits, its signals, where Python finds modules and what it prints.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tavrik_host.h"

using namespace tavrik_host;
namespace fs = std::filesystem;

namespace {

// Holds what run_process reports; status stays -1 when the pipe cannot be made, and otherwise
// holds the raw waitpid status that the tests read with WIFEXITED, WEXITSTATUS, WIFSIGNALED and
// WTERMSIG.
struct process_result {
  int status = -1;
  std::string output;  // standard output only
};

// Runs args[0] by path (execv does no PATH search) with args as its argv, collecting only its
// standard output; standard error is inherited; a child whose exec fails exits 127.
process_result run_process(const std::vector<std::string>& args) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    // In the child, standard output becomes the pipe's write end; both original descriptors are
    // then closed so the pipe's only writer is the program's stdout.
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The parent must drop its own write end, or read below would never see end of file while the
  // parent itself still holds a writer.
  close(pipe_fds[1]);
  process_result result;
  char chunk[4096];
  ssize_t n;
  while ((n = read(pipe_fds[0], chunk, sizeof chunk)) > 0) result.output.append(chunk, n);
  close(pipe_fds[0]);
  waitpid(pid, &result.status, 0);
  return result;
}

// The pid suffix keeps directories of concurrently running test processes apart; remove_all clears
// whatever an earlier process with the same pid left.
fs::path fresh_dir(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / (name + "_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before the caller goes on.
  std::ofstream(path) << text;
}

// On failure the test is marked failed and "" is returned, so the caller's comparison fails too
// rather than reading a missing value.
std::string eval_str(const std::string& expression) {
  const auto response = call(exec_request(pb::FUNC_CALL_TYPE_EVAL, expression));
  EXPECT_TRUE(ok(response)) << describe(response);
  return ok(response) ? as_str(response.args()) : "";
}

}  // namespace

TEST(Process, ExitWithoutStopEndsNormallyWithOutputFlushed) {
  const auto result = run_process({TAVRIK_EMBEDDING_HOST, "exit-without-stop"});
  // WEXITSTATUS means something only after a normal exit, hence the assertion first.
  ASSERT_TRUE(WIFEXITED(result.status)) << "status " << result.status;
  EXPECT_EQ(WEXITSTATUS(result.status), 0);
  EXPECT_NE(result.output.find("printed before exit"), std::string::npos) << result.output;
}

TEST(Process, CtrlCStillEndsTheSimulation) {
  const auto result = run_process({TAVRIK_EMBEDDING_HOST, "sigint"});
  // The sigint mode returns 5 if the raised SIGINT did not end it, which this message then shows.
  ASSERT_TRUE(WIFSIGNALED(result.status)) << "exit status " << WEXITSTATUS(result.status);
  EXPECT_EQ(WTERMSIG(result.status), SIGINT);
}

TEST(Process, PythonOutputInterleavesWithSimulatorOutput) {
  // Standard output is a pipe here, so the simulator's stdio is fully buffered.
  const auto result = run_process({TAVRIK_EMBEDDING_HOST, "print-order"});
  ASSERT_TRUE(WIFEXITED(result.status));
  // Exact equality checks both the order and that each line appears once.
  EXPECT_EQ(result.output, "simulator one\npython two\nsimulator three\npython four\n");
}

TEST(Process, ExtensionModulesImportUnderRtldLocal) {
  const auto result = run_process({TAVRIK_DLOPEN_HOST, TAVRIK_LIBRARY, "import _decimal",
                                   "import _ctypes", "import numpy\nassert numpy.arange(4).sum() == 6"});
  ASSERT_TRUE(WIFEXITED(result.status));
  EXPECT_EQ(WEXITSTATUS(result.status), 0) << result.output;
}

TEST(Environment, ModuleInWorkingDirectoryImports) {
  const fs::path dir = fresh_dir("tavrik_cwd");
  write_file(dir / "my_model.py", "def answer():\n    return 42\n");
  fs::current_path(dir);
  start();
  auto r = import_request("my_model");
  // A child ATTR step named answer calls the imported module's function with no arguments, so the
  // response carries its 42.
  auto* child = r.mutable_child();
  child->set_access_type(pb::FUNC_CALL_TYPE_ATTR);
  child->set_attr_name("answer");
  const auto response = call(r);
  ASSERT_TRUE(ok(response)) << describe(response);
  EXPECT_EQ(as_uint(response.args()), 42u);
  stop();
}

TEST(Environment, PythonPathIsHonoured) {
  const fs::path dir = fresh_dir("tavrik_pythonpath");
  write_file(dir / "on_python_path.py", "VALUE = 'found'\n");
  // Set before start, so the interpreter started afterwards sees the directory.
  setenv("PYTHONPATH", dir.c_str(), 1);
  start();
  EXPECT_EQ(eval_str("__import__('on_python_path').VALUE"), "found");
  stop();
}

TEST(Environment, StandardLibraryIsTheLinkedOnesEvenWithAnotherPython3OnPath) {
  // A decoy installation whose layout Python's path search accepts.
  const fs::path decoy = fresh_dir("tavrik_decoy_python");
  // The decoy python3 only exits 1 and its os.py raises, so finding os under TAVRIK_PYTHON_STDLIB
  // shows neither was used.
  write_file(decoy / "bin" / "python3", "#!/bin/sh\nexit 1\n");
  fs::permissions(decoy / "bin" / "python3", fs::perms::owner_all);
  write_file(decoy / "lib" / "python3.11" / "os.py", "raise ImportError('decoy stdlib')\n");
  const std::string path = (decoy / "bin").string() + ":" + std::getenv("PATH");
  setenv("PATH", path.c_str(), 1);
  start();
  EXPECT_EQ(eval_str("__import__('os').__file__"), std::string(TAVRIK_PYTHON_STDLIB) + "/os.py");
  stop();
}

TEST(Environment, ActivatedVirtualenvPackagesImport) {
  const fs::path venv = fresh_dir("tavrik_venv");
  // The package sits only in the virtualenv's site-packages, so importing it shows VIRTUAL_ENV was
  // taken into account.
  write_file(venv / "lib" / "python3.11" / "site-packages" / "venv_only_pkg.py", "NAME = 'venv'\n");
  setenv("VIRTUAL_ENV", venv.c_str(), 1);
  start();
  EXPECT_EQ(eval_str("__import__('venv_only_pkg').NAME"), "venv");
  stop();
}
