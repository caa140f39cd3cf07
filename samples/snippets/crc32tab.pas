{ Table-driven CRC-32 (polynomial $EDB88320), the table built at start }
program Crc32Table;

var
  Table: array[Byte] of LongInt;

procedure BuildTable;
var
  N, K: Integer;
  C: LongInt;
begin
  for N := 0 to 255 do
  begin
    C := N;
    for K := 1 to 8 do
      if Odd(C) then
        C := (C shr 1) xor LongInt($EDB88320)
      else
        C := C shr 1;
    Table[N] := C;
  end;
end;

function UpdateCrc32(Crc: LongInt; const S: string): LongInt;
var
  I: Integer;
begin
  for I := 1 to Length(S) do
    Crc := Table[Byte(Crc) xor Ord(S[I])] xor (Crc shr 8);
  UpdateCrc32 := Crc;
end;

begin
  BuildTable;
  WriteLn('CRC-32: ', not UpdateCrc32(LongInt($FFFFFFFF), 'The quick brown fox'));
end.
