{ List the environment, and read one variable }
program EnvDemo;

uses Dos;

var
  I: Integer;
begin
  for I := 1 to EnvCount do
    WriteLn(EnvStr(I));
  WriteLn;
  WriteLn('PATH = ', GetEnv('PATH'));
end.
