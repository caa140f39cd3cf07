{ Copy a file through a buffer, keeping its time stamp }
program CopyFileDemo;

uses Dos;

function CopyFile(const Source, Dest: string): Boolean;
var
  InF, OutF: file;
  Buf: array[1..4096] of Byte;
  Got, Put: Word;
  Time: LongInt;
begin
  CopyFile := False;
  Assign(InF, Source);
  {$I-} Reset(InF, 1); {$I+}
  if IOResult <> 0 then Exit;
  Assign(OutF, Dest);
  {$I-} Rewrite(OutF, 1); {$I+}
  if IOResult <> 0 then
  begin
    Close(InF);
    Exit;
  end;
  repeat
    BlockRead(InF, Buf, SizeOf(Buf), Got);
    BlockWrite(OutF, Buf, Got, Put);
  until (Got = 0) or (Put <> Got);
  GetFTime(InF, Time);
  SetFTime(OutF, Time);
  Close(InF);
  Close(OutF);
  CopyFile := Put = Got;
end;

begin
  if ParamCount = 2 then
    WriteLn(CopyFile(ParamStr(1), ParamStr(2)))
  else
    WriteLn('usage: COPYFILE source dest');
end.
