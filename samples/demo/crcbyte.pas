{ CRC-16 of one byte added to a running value }
program CrcByte;

function UpdCrc(Crc: Word; B: Byte): Word;
var
  I: Integer;
begin
  Crc := Crc xor B;
  for I := 1 to 8 do
    if Odd(Crc) then Crc := (Crc shr 1) xor $A001 else Crc := Crc shr 1;
  UpdCrc := Crc;
end;

begin
  WriteLn(UpdCrc(0, Ord('A')));
end.
