Attribute VB_Name = "QuorvaneSample"
' QuorvaneSample.bas: a VB6 caller of the Quorvane library (Declare).
'
' Add this module to a project whose startup object is Sub Main, compile it
' and put the program beside Quorvane.dll, test.ini and Lib\. Run as
'     QuorvaneSample.exe TOKEN SBBID
' it writes the document (or the failure message and its reason) to
' document.xml beside the program, checks the document against the form's
' own arithmetic (QuorvaneCheckDocument) and shows the outcome with each
' relation the document breaks. VB6 passes a
' String ByVal as ANSI text (GBK on a Chinese Windows), which is what the
' library takes without flags. Not compiled by the project's tests: no VB6
' compiler runs there.
Option Explicit

Private Const QUORVANE_UTF8 As Long = 1
Private Const QUORVANE_REASON As Long = 2

' The C entry of quorvane.h: stdcall and undecorated, as Declare calls it;
' a Long result; the buffer is the library's memory, copied out and then
' given back with QuorvaneFree.
Private Declare Function QuorvaneJsonToXml Lib "Quorvane.dll" ( _
    ByVal token As String, ByVal sbbId As String, ByVal bbtype As String, _
    ByVal flags As Long, ByRef buffer As Long, ByRef length As Long) As Long
Private Declare Function QuorvaneCheckDocument Lib "Quorvane.dll" ( _
    ByRef document As Byte, ByVal length As Long, ByVal flags As Long, _
    ByRef buffer As Long, ByRef lineLength As Long) As Long
Private Declare Sub QuorvaneFree Lib "Quorvane.dll" (ByVal buffer As Long)
Private Declare Sub CopyMemory Lib "kernel32" Alias "RtlMoveMemory" ( _
    ByRef destination As Any, ByVal source As Long, ByVal length As Long)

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
                          ByRef answer() As Byte) As Boolean
    Dim buffer As Long, length As Long, ok As Long
    ok = QuorvaneJsonToXml(token, sbbId, bbtype, flags, buffer, length)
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
    ok = JsonToXml(args(0), args(1), "10", QUORVANE_REASON, answer)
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
