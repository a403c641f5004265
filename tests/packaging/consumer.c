/*
 * A C program built against an installed Tavrik (header and library found
 * through find_package(tavrik) or pkg-config): a round trip through the
 * buffer store proves the header's declarations and the exports agree.
 */
#include <stdio.h>

#include <tavrik/tavrik.h>

static int failures = 0;

static void expect(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "consumer: FAILED: %s\n", what);
    ++failures;
  }
}

int main(void) {
  const unsigned char bytes[] = {0x08, 0x96, 0x01, 0xff};
  const unsigned int id = allocate_buffer_dpic(0, 0);
  unsigned int i;

  expect(is_buffer_exist_dpic(0, id) == 1, "an allocated buffer exists");
  for (i = 0; i < sizeof bytes; ++i) {
    expect(push_buffer_data_dpic(0, id, bytes[i]) == 0, "push returns 0");
  }
  expect(get_buffer_size_dpic(0, id) == sizeof bytes, "the size counts the pushed bytes");
  for (i = 0; i < sizeof bytes; ++i) {
    expect(get_buffer_data_dpic(0, id, i) == bytes[i], "bytes read back in order");
  }
  release_buffer_dpic(0, id);
  expect(is_buffer_exist_dpic(0, id) == 0, "a released buffer is gone");
  expect(get_hash_dpic(0x123456789abcdef0ULL) == 0x123456789abcdef0ULL, "the hash of an integer is itself");
  expect(is_python_simulation_completed_dpic() == 0, "no run has completed before a start");

  if (failures != 0) {
    return 1;
  }
  printf("consumer: ok\n");
  return 0;
}
