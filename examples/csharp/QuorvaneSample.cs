// QuorvaneSample.cs: a C# caller of the Quorvane library (DllImport).
//
//   QuorvaneSample.exe [--utf8] [--reason] TOKEN SBBID [BBTYPE]
//
// Calls QuorvaneJsonToXml once and writes what the library handed back to
// standard output: the declaration document (exit status 0) or the failure
// message (exit status 1), in GBK, or in UTF-8 with --utf8; with --reason a
// failure message is followed by a line feed and the reason. A document is
// then checked with QuorvaneCheckDocument: each relation of the form it
// breaks goes to standard error as a line, in the same encoding. Exit
// status 2: a usage error.
//
// Quorvane.dll is a 32-bit DLL: build the program for x86
// (csc /platform:x86 QuorvaneSample.cs) and put it beside Quorvane.dll,
// test.ini and Lib\. On .NET Core and .NET 5 or later, GBK (code page 936)
// needs Encoding.RegisterProvider(CodePagesEncodingProvider.Instance) first.
// On Mono the same source runs against libQuorvane.so (mcs QuorvaneSample.cs).
using System;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;

static class QuorvaneSample {
  const uint QUORVANE_UTF8 = 1;
  const uint QUORVANE_REASON = 2;

  // The C entry is __stdcall on 32-bit Windows; the result is a 4-byte int
  // (not a bool), the buffer the library's own memory (an IntPtr).
  [DllImport("Quorvane", CallingConvention = CallingConvention.StdCall)]
  static extern int QuorvaneJsonToXml(byte[] token, byte[] sbbId,
                                      byte[] bbtype, uint flags,
                                      out IntPtr buffer, out UIntPtr length);

  [DllImport("Quorvane", CallingConvention = CallingConvention.StdCall)]
  static extern int QuorvaneCheckDocument(byte[] document, UIntPtr length,
                                          uint flags, out IntPtr buffer,
                                          out UIntPtr lineLength);

  [DllImport("Quorvane", CallingConvention = CallingConvention.StdCall)]
  static extern void QuorvaneFree(IntPtr buffer);

  [DllImport("Quorvane", CallingConvention = CallingConvention.StdCall)]
  static extern IntPtr QuorvaneVersion();

  // `text` in `encoding`, NUL-terminated, as the library takes its inputs.
  static byte[] NulTerminated(string text, Encoding encoding) {
    byte[] bytes = encoding.GetBytes(text);
    Array.Resize(ref bytes, bytes.Length + 1);
    return bytes;
  }

  // True with the document in `answer`, false with the failure message.
  public static bool JsonToXml(string token, string sbbId, string bbtype,
                               uint flags, out string answer) {
    Encoding encoding = (flags & QUORVANE_UTF8) != 0
                            ? (Encoding)new UTF8Encoding(false)
                            : Encoding.GetEncoding(936);
    IntPtr buffer;
    UIntPtr length;
    int ok = QuorvaneJsonToXml(NulTerminated(token, encoding),
                               NulTerminated(sbbId, encoding),
                               NulTerminated(bbtype, encoding), flags,
                               out buffer, out length);
    answer = encoding.GetString(TakeBuffer(buffer, length));
    return ok == 1;
  }

  // The library's buffer copied out and given back.
  static byte[] TakeBuffer(IntPtr buffer, UIntPtr length) {
    try {
      byte[] bytes = new byte[checked((int)length.ToUInt64())];
      Marshal.Copy(buffer, bytes, 0, bytes.Length);
      return bytes;
    } finally {
      QuorvaneFree(buffer);  // the library's buffer goes back to it
    }
  }

  // 1 when every relation of the form holds in `document`, 0 with a line
  // for each that fails in `lines`, -1 with the reason it cannot be read.
  public static int CheckDocument(byte[] document, uint flags,
                                  out byte[] lines) {
    IntPtr buffer;
    UIntPtr length;
    int result = QuorvaneCheckDocument(
        document, new UIntPtr((uint)document.Length), flags & QUORVANE_UTF8,
        out buffer, out length);
    lines = TakeBuffer(buffer, length);
    return result;
  }

  static int Main(string[] args) {
    uint flags = 0;
    int i = 0;
    for (; i < args.Length && args[i].StartsWith("--"); ++i) {
      if (args[i] == "--utf8") {
        flags |= QUORVANE_UTF8;
      } else if (args[i] == "--reason") {
        flags |= QUORVANE_REASON;
      } else if (args[i] == "--version") {
        Console.WriteLine(Marshal.PtrToStringAnsi(QuorvaneVersion()));
        return 0;
      } else {
        i = args.Length;
      }
    }
    int rest = args.Length - i;
    if (rest != 2 && rest != 3) {
      Console.Error.WriteLine(
          "usage: QuorvaneSample [--utf8] [--reason] TOKEN SBBID [BBTYPE]");
      return 2;
    }
    string answer;
    bool ok = JsonToXml(args[i], args[i + 1], rest == 3 ? args[i + 2] : "10",
                        flags, out answer);
    Encoding encoding = (flags & QUORVANE_UTF8) != 0
                            ? (Encoding)new UTF8Encoding(false)
                            : Encoding.GetEncoding(936);
    byte[] output = encoding.GetBytes(answer);
    using (Stream stdout = Console.OpenStandardOutput()) {
      stdout.Write(output, 0, output.Length);
    }
    if (ok) {
      byte[] lines;
      CheckDocument(output, flags, out lines);
      using (Stream stderr = Console.OpenStandardError()) {
        stderr.Write(lines, 0, lines.Length);
      }
    }
    return ok ? 0 : 1;
  }
}
