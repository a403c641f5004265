// A 16-bit ALU with a registered 17-bit result and its parity: the design
// under test of the typed example.
module alu_unit (
  input  logic        clk,
  input  logic [1:0]  op,
  input  logic [15:0] a,
  input  logic [15:0] b,
  output logic [16:0] y,
  output logic        parity
);
  logic [31:0] product;
  assign product = a * b;
  always_ff @(posedge clk) begin
    case (op)
      2'd0: y <= {1'b0, a} + {1'b0, b};
      2'd1: y <= {1'b0, a} - {1'b0, b};
      2'd2: y <= product[16:0];
      default: y <= {1'b0, a ^ b};
    endcase
  end
  assign parity = ^y;
endmodule
