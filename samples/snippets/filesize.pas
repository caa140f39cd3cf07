{ Size of a file in bytes, without changing FileMode for the caller }
program FileSizeDemo;

function SizeOfFile(const Name: string): LongInt;
var
  F: file;
  OldMode: Byte;
begin
  SizeOfFile := -1;
  OldMode := FileMode;
  FileMode := 0;  { read only }
  Assign(F, Name);
  {$I-} Reset(F, 1); {$I+}
  if IOResult = 0 then
  begin
    SizeOfFile := FileSize(F);
    Close(F);
  end;
  FileMode := OldMode;
end;

begin
  if ParamCount > 0 then
    WriteLn(ParamStr(1), ': ', SizeOfFile(ParamStr(1)), ' bytes')
  else
    WriteLn('usage: FILESIZE name');
end.
