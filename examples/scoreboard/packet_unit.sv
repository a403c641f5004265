// A packet unit: takes a packet as a header beat (128-bit source and
// destination addresses) followed by payload beats of 128-bit words, and
// delivers the addresses with a 128-bit digest of the payload (each word
// rotated left by its position, all XORed together) one clock after the last
// beat.
module packet_unit (
  input  logic         clk,
  input  logic         rst_n,
  input  logic         in_header,   // this beat carries src and dst
  input  logic         in_valid,    // this beat carries a payload word
  input  logic         in_last,     // with in_valid: the last payload word
  input  logic [127:0] in_src,
  input  logic [127:0] in_dst,
  input  logic [127:0] in_word,
  output logic         out_valid,
  output logic [127:0] out_src,
  output logic [127:0] out_dst,
  output logic [127:0] out_digest
);
  logic [127:0] src, dst, digest;
  logic [6:0]   position;

  function automatic logic [127:0] rotate_left(logic [127:0] word, logic [6:0] by);
    if (by == 0) return word;
    return (word << by) | (word >> (8'd128 - {1'b0, by}));
  endfunction

  always_ff @(posedge clk or negedge rst_n) begin
    if (!rst_n) begin
      out_valid <= 1'b0;
      position <= '0;
      digest <= '0;
    end else begin
      out_valid <= 1'b0;
      if (in_header) begin
        src <= in_src;
        dst <= in_dst;
        digest <= '0;
        position <= '0;
      end else if (in_valid) begin
        digest <= digest ^ rotate_left(in_word, position);
        position <= position + 1'b1;
        if (in_last) begin
          out_valid <= 1'b1;
          out_src <= src;
          out_dst <= dst;
          out_digest <= digest ^ rotate_left(in_word, position);
        end
      end
    end
  end
endmodule
