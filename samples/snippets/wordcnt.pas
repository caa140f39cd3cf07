{ Count and extract the words of a line, separated by blanks or commas }
program WordCount;

const
  Delims = [' ', ',', #9];

function WordCount(const S: string): Integer;
var
  I, N: Integer;
  InWord: Boolean;
begin
  N := 0;
  InWord := False;
  for I := 1 to Length(S) do
    if S[I] in Delims then
      InWord := False
    else if not InWord then
    begin
      InWord := True;
      Inc(N);
    end;
  WordCount := N;
end;

function ExtractWord(N: Integer; const S: string): string;
var
  I: Integer;
  W: string;
begin
  W := '';
  I := 1;
  while (I <= Length(S)) and (N > 0) do
  begin
    while (I <= Length(S)) and (S[I] in Delims) do Inc(I);
    W := '';
    while (I <= Length(S)) and not (S[I] in Delims) do
    begin
      W := W + S[I];
      Inc(I);
    end;
    Dec(N);
  end;
  if N > 0 then W := '';
  ExtractWord := W;
end;

begin
  WriteLn(WordCount('one, two three'), ' words; the second is ',
          ExtractWord(2, 'one, two three'));
end.
