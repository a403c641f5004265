// The checks the SystemVerilog tests share, included inside a test module:
// counts of passed and failed checks, and a FAIL line naming each failure.
// The module prints the counts and exits with their verdict.
int passed;
int failed;

function automatic void check(bit ok, string what);
  if (ok) passed++;
  else begin
    failed++;
    $display("FAIL: %s", what);
  end
endfunction

function automatic void check_str(string got, string want, string what);
  check(got == want, $sformatf("%s: got \"%s\", want \"%s\"", what, got, want));
endfunction
