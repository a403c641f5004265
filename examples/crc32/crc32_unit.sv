// Byte-serial CRC-32 unit (IEEE 802.3 / zlib: reflected polynomial 0xEDB88320,
// initial value and final XOR 0xFFFFFFFF). One byte per clock while `valid`;
// `clear` starts a new message. `crc` is the CRC of the bytes since the last
// clear, ready in the cycle after the last byte.
module crc32_unit (
  input  logic        clk,
  input  logic        rst_n,
  input  logic        clear,
  input  logic        valid,
  input  logic [7:0]  data,
  output logic [31:0] crc
);
  logic [31:0] state;

  function automatic logic [31:0] next_state(logic [31:0] s, logic [7:0] b);
    logic [31:0] c;
    c = s ^ {24'b0, b};
    for (int i = 0; i < 8; i++) begin
      if (c[0]) c = (c >> 1) ^ 32'hEDB8_8320;
      else c = c >> 1;
    end
    return c;
  endfunction

  always_ff @(posedge clk or negedge rst_n) begin
    if (!rst_n) state <= '1;
    else if (clear) state <= '1;
    else if (valid) state <= next_state(state, data);
  end

  assign crc = ~state;
endmodule
