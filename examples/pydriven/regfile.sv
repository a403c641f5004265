// A register file on a simple synchronous bus: 16 registers of 32 bits.
// A write takes effect at the clock edge that samples wr_en; a read returns
// the register on rdata one cycle after the edge that samples rd_en, with
// rvalid high for that cycle.
module regfile (
  input  logic        clk,
  input  logic        rst_n,
  input  logic        wr_en,
  input  logic        rd_en,
  input  logic [3:0]  addr,
  input  logic [31:0] wdata,
  output logic [31:0] rdata,
  output logic        rvalid
);
  logic [31:0] regs [16];

  always_ff @(posedge clk or negedge rst_n) begin
    if (!rst_n) begin
      for (int i = 0; i < 16; i++) regs[i] <= '0;
      rdata  <= '0;
      rvalid <= 1'b0;
    end else begin
      if (wr_en) regs[addr] <= wdata;
      rvalid <= rd_en;
      if (rd_en) rdata <= regs[addr];
    end
  end
endmodule
