// An 8-tap FIR filter on signed 16-bit samples: Q15 taps, a 40-bit
// accumulator, the sum shifted right by 15 and saturated to 16 bits. One
// sample in per clock while valid_in is high; its output follows one clock
// later with valid_out.
module fir_unit (
  input  logic               clk,
  input  logic               rst_n,
  input  logic               valid_in,
  input  logic signed [15:0] x,
  output logic               valid_out,
  output logic signed [15:0] y
);
  localparam int TAPS = 8;
  localparam logic signed [15:0] COEFF [TAPS] = '{
    -16'sd1024, 16'sd2048, 16'sd6144, 16'sd9216, 16'sd9216, 16'sd6144, 16'sd2048, -16'sd1024
  };

  // history[k] is the sample k+1 steps before the current one.
  logic signed [15:0] history [TAPS - 1];
  logic signed [39:0] acc;
  logic signed [39:0] scaled;

  function automatic logic signed [39:0] product(logic signed [15:0] a, logic signed [15:0] b);
    logic signed [39:0] wide_a = 40'(a);
    logic signed [39:0] wide_b = 40'(b);
    return wide_a * wide_b;
  endfunction

  always_comb begin
    acc = product(COEFF[0], x);
    for (int k = 1; k < TAPS; k++) acc = acc + product(COEFF[k], history[k - 1]);
    scaled = acc >>> 15;
  end

  always_ff @(posedge clk or negedge rst_n) begin
    if (!rst_n) begin
      for (int k = 0; k < TAPS - 1; k++) history[k] <= '0;
      valid_out <= 1'b0;
      y <= '0;
    end else begin
      valid_out <= valid_in;
      if (valid_in) begin
        history[0] <= x;
        for (int k = 1; k < TAPS - 1; k++) history[k] <= history[k - 1];
        if (scaled > 40'sd32767) y <= 16'sh7fff;
        else if (scaled < -40'sd32768) y <= 16'sh8000;
        else y <= scaled[15:0];
      end
    end
  end
endmodule
