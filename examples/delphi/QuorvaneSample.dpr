{ QuorvaneSample.dpr: a Delphi caller of the Quorvane library (stdcall).

    QuorvaneSample.exe TOKEN SBBID [BBTYPE]

  Calls QuorvaneJsonToXmlEx once with QUORVANE_UTF8 and QUORVANE_REASON
  and writes the document (exit code 0) or the failure message and its
  reason (exit code 1) to standard output, in UTF-8. A document is then
  checked with QuorvaneCheckDocument: each relation of the form it breaks
  goes to standard error as a line, in UTF-8. The home, where test.ini and
  Lib\ lie, is this program's directory, named as the options take it; the
  call is bounded to two minutes; each progress call goes to standard
  error, and Ctrl+C sets the cancel flag that the progress function hands
  the library, which then ends the call with the reason that it was
  cancelled. Build it as a 32-bit Windows console program (Delphi 2009 or
  later: dcc32 QuorvaneSample.dpr; or Free Pascal for 32-bit Windows:
  fpc -Mdelphi QuorvaneSample.dpr) and put it beside Quorvane.dll, test.ini
  and Lib\. Free Pascal also builds it on Linux against libQuorvane.so
  (fpc -Mdelphi -Fl<directory of libQuorvane.so> QuorvaneSample.dpr), as
  the project's tests do; Delphi itself is not run there. }
program QuorvaneSample;

{$APPTYPE CONSOLE}

uses
{$IFDEF MSWINDOWS}
  Windows,
{$ELSE}
{$IFDEF FPC}
  cwstring,  { Free Pascal's UTF-8 conversions of the labels on Unix }
{$ENDIF}
  BaseUnix,
{$ENDIF}
  SysUtils;

const
{$IFDEF MSWINDOWS}
  QuorvaneLibrary = 'Quorvane.dll';
{$ELSE}
  QuorvaneLibrary = 'Quorvane';  { libQuorvane.so }
{$ENDIF}

const
  QUORVANE_UTF8 = 1;
  QUORVANE_REASON = 2;

type
  { Told how far the call has come, on the calling thread; a result other
    than 0 cancels it. It must not raise an exception. }
  TQuorvaneProgress = function(context: Pointer; done, total: Integer;
    lbl: PAnsiChar): Integer; stdcall;
  { struct QuorvaneOptions of quorvane.h, member for member. }
  TQuorvaneOptions = record
    size: Cardinal;
    flags: Cardinal;
    home: PAnsiChar;
    logDir: PAnsiChar;
    deadlineMs: Cardinal;
    progress: TQuorvaneProgress;
    context: Pointer;
  end;

{ The C entry of quorvane.h: stdcall, undecorated names, an Integer result,
  the buffer the library's own memory (give it back with QuorvaneFree). }
function QuorvaneJsonToXmlEx(token, sbbId, bbtype: PAnsiChar;
  var options: TQuorvaneOptions; out buffer: PAnsiChar;
  out size: NativeUInt): Integer; stdcall; external QuorvaneLibrary;
function QuorvaneCheckDocument(document: PAnsiChar; length: NativeUInt;
  flags: Cardinal; out buffer: PAnsiChar; out size: NativeUInt): Integer;
  stdcall; external QuorvaneLibrary;
procedure QuorvaneFree(buffer: PAnsiChar); stdcall; external QuorvaneLibrary;
function QuorvaneVersion: PAnsiChar; stdcall; external QuorvaneLibrary;

{ The library's buffer as text, then given back to it. }
function TakeBuffer(buffer: PAnsiChar; size: NativeUInt): UTF8String;
begin
  try
    SetString(Result, buffer, size);
  finally
    QuorvaneFree(buffer);
  end;
end;

var
  { The cancel flag: Ctrl+C sets it, as a Cancel button would. }
  cancelled: Boolean = False;

{$IFDEF MSWINDOWS}
function OnConsoleControl(kind: DWORD): BOOL; stdcall;
begin
  cancelled := True;
  Result := True;  { the process goes on; the call ends }
end;
{$ELSE}
procedure OnInterrupt(signal: cint); cdecl;
begin
  cancelled := True;  { the process goes on; the call ends }
end;
{$ENDIF}

{ Writes the bytes of text to standard output (1) or standard error (2). }
procedure WriteBytes(stream: Integer; const text: UTF8String);
{$IFDEF MSWINDOWS}
const
  Handles: array[1..2] of DWORD = (STD_OUTPUT_HANDLE, STD_ERROR_HANDLE);
var
  written: DWORD;
{$ENDIF}
begin
  if Length(text) = 0 then
    Exit;
{$IFDEF MSWINDOWS}
  WriteFile(GetStdHandle(Handles[stream]), text[1], Length(text), written,
    nil);
{$ELSE}
  fpWrite(stream, text[1], Length(text));
{$ENDIF}
end;

function OnProgress(context: Pointer; done, total: Integer;
  lbl: PAnsiChar): Integer; stdcall;
begin
  try
    WriteLn(ErrOutput, Format('progress %d/%d %s',
      [done, total, UTF8ToString(UTF8String(lbl))]));
  except
    { nothing may leave this function }
  end;
  if cancelled then Result := 1 else Result := 0;
end;

{ True with the document in answer, False with the failure message. }
function JsonToXml(const token, sbbId, bbtype: string; flags: Cardinal;
  out answer: UTF8String): Boolean;
var
  options: TQuorvaneOptions;
  home: UTF8String;
  buffer: PAnsiChar;
  size: NativeUInt;
  ok: Integer;
begin
  home := UTF8String(ExtractFilePath(ParamStr(0)));
  FillChar(options, SizeOf(options), 0);
  options.size := SizeOf(options);
  options.flags := flags or QUORVANE_UTF8;
  options.home := PAnsiChar(home);
  options.deadlineMs := 120000;  { two minutes for the whole call }
  options.progress := OnProgress;
  ok := QuorvaneJsonToXmlEx(PAnsiChar(UTF8String(token)),
    PAnsiChar(UTF8String(sbbId)), PAnsiChar(UTF8String(bbtype)), options,
    buffer, size);
  answer := TakeBuffer(buffer, size);
  Result := ok = 1;
end;

{ 1 when every relation of the form holds in document, 0 with a line for
  each that fails in lines, -1 with the reason it cannot be read. }
function CheckDocument(const document: UTF8String;
  out lines: UTF8String): Integer;
var
  buffer: PAnsiChar;
  size: NativeUInt;
begin
  Result := QuorvaneCheckDocument(PAnsiChar(document), Length(document),
    QUORVANE_UTF8, buffer, size);
  lines := TakeBuffer(buffer, size);
end;

var
  answer, lines: UTF8String;
  bbtype: string;
  ok: Boolean;
begin
  if (ParamCount < 2) or (ParamCount > 3) then
  begin
    WriteLn(ErrOutput, 'usage: QuorvaneSample TOKEN SBBID [BBTYPE]');
    ExitCode := 2;
    Exit;
  end;
  bbtype := '10';
  if ParamCount = 3 then
    bbtype := ParamStr(3);
{$IFDEF MSWINDOWS}
  SetConsoleCtrlHandler(@OnConsoleControl, True);
{$ELSE}
  fpSignal(SIGINT, @OnInterrupt);
{$ENDIF}
  ok := JsonToXml(ParamStr(1), ParamStr(2), bbtype, QUORVANE_REASON, answer);
  WriteBytes(1, answer);
  if ok and (CheckDocument(answer, lines) <> 1) then
    WriteBytes(2, lines);
  if ok then
    ExitCode := 0
  else
    ExitCode := 1;
end.
