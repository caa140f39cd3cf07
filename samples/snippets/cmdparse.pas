{ Split a command line into switches (/X or -X) and plain arguments }
program SwitchParse;

var
  I: Integer;
  Arg: string;
begin
  for I := 1 to ParamCount do
  begin
    Arg := ParamStr(I);
    if (Length(Arg) > 1) and (Arg[1] in ['/', '-']) then
      WriteLn('switch   ', UpCase(Arg[2]), ' value "', Copy(Arg, 3, 255), '"')
    else
      WriteLn('argument ', Arg);
  end;
end.
