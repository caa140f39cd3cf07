{ CRC-16 (polynomial $A001, reflected) of a buffer, bit by bit }
program Crc16Demo;

function Crc16(const Buf; Len: Word; Crc: Word): Word;
type
  TBytes = array[0..65520] of Byte;
var
  I, Bit: Word;
begin
  for I := 0 to Len - 1 do
  begin
    Crc := Crc xor TBytes(Buf)[I];
    for Bit := 1 to 8 do
      if Odd(Crc) then
        Crc := (Crc shr 1) xor $A001
      else
        Crc := Crc shr 1;
  end;
  Crc16 := Crc;
end;

const
  Text: string[9] = '123456789';
begin
  WriteLn('CRC-16 of "123456789" = $', Crc16(Text[1], Length(Text), 0));
end.
