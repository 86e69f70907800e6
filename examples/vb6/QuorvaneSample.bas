Attribute VB_Name = "QuorvaneSample"
' QuorvaneSample.bas: a VB6 caller of the Quorvane library (Declare).
'
' Add this module to a project whose startup object is Sub Main, compile it
' and put the program beside Quorvane.dll, test.ini and Lib\. Run as
'     QuorvaneSample.exe TOKEN SBBID
' it writes the document (or the failure message and its reason) to
' document.xml beside the program, checks the document against the form's
' own arithmetic (QuorvaneCheckDocument) and shows the outcome with each
' relation the document breaks. The home, where test.ini and Lib\ lie, is
' App.Path: in the IDE the executable is VB6.EXE, whose directory is not
' the project's. The progress goes to the Immediate window, and a form's
' Cancel button would set g_cancel, which OnProgress hands the library.
' VB6 passes a String ByVal as ANSI text (GBK on a Chinese Windows), which
' is what the library takes without QUORVANE_UTF8. Not compiled by the
' project's tests: no VB6 compiler runs there.
Option Explicit

Private Const QUORVANE_UTF8 As Long = 1
Private Const QUORVANE_REASON As Long = 2

' The C entry of quorvane.h: stdcall and undecorated, as Declare calls it;
' a Long result; the buffer is the library's memory, copied out and then
' given back with QuorvaneFree.
' struct QuorvaneOptions of quorvane.h, member for member: the texts are
' pointers to NUL-terminated ANSI bytes, progress the AddressOf a Public
' function of a module.
Private Type QuorvaneOptions
    size As Long
    flags As Long
    home As Long
    logDir As Long
    deadlineMs As Long
    progress As Long
    context As Long
End Type

Private Declare Function QuorvaneJsonToXmlEx Lib "Quorvane.dll" ( _
    ByVal token As String, ByVal sbbId As String, ByVal bbtype As String, _
    ByRef options As QuorvaneOptions, ByRef buffer As Long, _
    ByRef length As Long) As Long
Private Declare Function QuorvaneCheckDocument Lib "Quorvane.dll" ( _
    ByRef document As Byte, ByVal length As Long, ByVal flags As Long, _
    ByRef buffer As Long, ByRef lineLength As Long) As Long
Private Declare Sub QuorvaneFree Lib "Quorvane.dll" (ByVal buffer As Long)
Private Declare Sub CopyMemory Lib "kernel32" Alias "RtlMoveMemory" ( _
    ByRef destination As Any, ByVal source As Long, ByVal length As Long)
Private Declare Function lstrlenA Lib "kernel32" (ByVal text As Long) As Long

' Set by the host's Cancel button: the call then ends within 250 ms with
' the reason that it was cancelled.
Public g_cancel As Boolean

' Called by the library on the calling thread (stdcall, as every VB6
' function is): done of total tables handled, the last named by label
' (ANSI bytes). DoEvents lets the Cancel button be pressed meanwhile; a
' call of the library from here would be answered 0 at once. It must not
' raise an error: On Error keeps one from leaving it.
Public Function OnProgress(ByVal context As Long, ByVal done As Long, _
                           ByVal total As Long, ByVal label As Long) As Long
    On Error Resume Next
    Dim bytes() As Byte, n As Long
    n = lstrlenA(label)
    If n > 0 Then
        ReDim bytes(0 To n - 1)
        CopyMemory bytes(0), label, n
        Debug.Print "progress " & done & "/" & total & " " & _
            StrConv(bytes, vbUnicode)
    End If
    DoEvents
    OnProgress = IIf(g_cancel, 1, 0)
End Function

' A VB6 function's own address, for a member of QuorvaneOptions.
Private Function AddressOfFunction(ByVal address As Long) As Long
    AddressOfFunction = address
End Function

' The library's buffer copied into bytes, then given back to it.
Private Sub TakeBuffer(ByVal buffer As Long, ByVal length As Long, _
                       ByRef bytes() As Byte)
    If length > 0 Then
        ReDim bytes(0 To length - 1)
        CopyMemory bytes(0), buffer, length
    Else
        bytes = ""
    End If
    QuorvaneFree buffer
End Sub

' True with the document in answer, False with the failure message; both
' are the library's bytes (GBK).
Public Function JsonToXml(ByVal token As String, ByVal sbbId As String, _
                          ByVal bbtype As String, ByVal flags As Long, _
                          ByVal home As String, ByRef answer() As Byte) _
                          As Boolean
    Dim options As QuorvaneOptions, homeBytes() As Byte
    Dim buffer As Long, length As Long, ok As Long
    homeBytes = StrConv(home & vbNullChar, vbFromUnicode)
    options.size = LenB(options)
    options.flags = flags
    options.home = VarPtr(homeBytes(0))
    options.deadlineMs = 120000  ' two minutes for the whole call
    options.progress = AddressOfFunction(AddressOf OnProgress)
    g_cancel = False
    ok = QuorvaneJsonToXmlEx(token, sbbId, bbtype, options, buffer, length)
    TakeBuffer buffer, length, answer
    JsonToXml = (ok = 1)
End Function

' 1 when every relation of the form holds in document, 0 with a line for
' each that fails in lines, -1 with the reason it cannot be read; lines
' are the library's bytes (GBK).
Public Function CheckDocument(ByRef document() As Byte, _
                              ByRef lines() As Byte) As Long
    Dim buffer As Long, length As Long
    CheckDocument = QuorvaneCheckDocument(document(0), _
        UBound(document) + 1, 0, buffer, length)
    TakeBuffer buffer, length, lines
End Function

Public Sub Main()
    Dim args() As String, answer() As Byte, lines() As Byte, ok As Boolean
    Dim file As Integer, path As String
    args = Split(Trim$(Command$), " ")
    If UBound(args) <> 1 Then
        MsgBox "usage: QuorvaneSample TOKEN SBBID"
        Exit Sub
    End If
    ok = JsonToXml(args(0), args(1), "10", QUORVANE_REASON, App.Path, answer)
    path = App.Path & "\document.xml"
    If Len(Dir$(path)) > 0 Then Kill path  ' Binary does not truncate
    file = FreeFile
    Open path For Binary Access Write As #file
    If UBound(answer) >= 0 Then Put #file, , answer
    Close #file
    If ok Then
        If CheckDocument(answer, lines) = 1 Then
            MsgBox "The document is in document.xml."
        Else
            MsgBox "The document is in document.xml; the check says:" & _
                vbCrLf & StrConv(lines, vbUnicode)
        End If
    Else
        MsgBox StrConv(answer, vbUnicode)
    End If
End Sub
