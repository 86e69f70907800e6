// QuorvaneSample.cs: a C# caller of the Quorvane library (DllImport).
//
//   QuorvaneSample.exe [--utf8] [--reason] [--home DIR] [--log-dir DIR]
//                      [--deadline MS] [--progress] [--cancel-at N]
//                      TOKEN SBBID [BBTYPE]
//
// Calls QuorvaneJsonToXmlEx once and writes what the library handed back to
// standard output: the declaration document (exit status 0) or the failure
// message (exit status 1), in GBK, or in UTF-8 with --utf8; with --reason a
// failure message is followed by a line feed and the reason. A document is
// then checked with QuorvaneCheckDocument: each relation of the form it
// breaks goes to standard error as a line, in the same encoding. Exit
// status 2: a usage error.
//
// The executable of a .NET program may be another's (dotnet.exe for
// "dotnet app.dll", mono for Mono), so the sample names its home itself:
// test.ini and Lib\ lie in the directory of this assembly, or in --home
// DIR. The run log goes to Log\Quorvane\ there, or to --log-dir DIR.
// --deadline bounds the call in milliseconds. --progress writes each
// progress call to standard error ("progress 3/8 <label>"), and
// --cancel-at N sets the cancel flag once N tables are done, as a Cancel
// button would.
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

  // Told how far the call has come, on the calling thread; a result other
  // than 0 cancels it. It must not throw.
  [UnmanagedFunctionPointer(CallingConvention.StdCall)]
  delegate int QuorvaneProgress(IntPtr context, int done, int total,
                                IntPtr label);

  // struct QuorvaneOptions of include/quorvane.h, member for member; the
  // texts are NUL-terminated bytes of the library's encoding.
  [StructLayout(LayoutKind.Sequential)]
  struct QuorvaneOptions {
    public uint size;
    public uint flags;
    public IntPtr home;
    public IntPtr logDir;
    public uint deadlineMs;
    public QuorvaneProgress progress;
    public IntPtr context;
  }

  // The C entry is __stdcall on 32-bit Windows; the result is a 4-byte int
  // (not a bool), the buffer the library's own memory (an IntPtr).
  [DllImport("Quorvane", CallingConvention = CallingConvention.StdCall)]
  static extern int QuorvaneJsonToXmlEx(byte[] token, byte[] sbbId,
                                        byte[] bbtype,
                                        ref QuorvaneOptions options,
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

  // `text` in `encoding`, NUL-terminated, in memory of its own (freed with
  // Marshal.FreeHGlobal); IntPtr.Zero for no text.
  static IntPtr NativeText(string text, Encoding encoding) {
    if (text == null) return IntPtr.Zero;
    byte[] bytes = NulTerminated(text, encoding);
    IntPtr native = Marshal.AllocHGlobal(bytes.Length);
    Marshal.Copy(bytes, 0, native, bytes.Length);
    return native;
  }

  // The host's side of the progress: shows it, and holds the cancel flag
  // that a Cancel button would set.
  public sealed class Progress {
    public bool Show;
    public int CancelAt = -1;
    public volatile bool Cancel;
    public Encoding Encoding;

    public int OnProgress(IntPtr context, int done, int total, IntPtr label) {
      if (Show) {
        int n = 0;
        while (Marshal.ReadByte(label, n) != 0) ++n;
        byte[] bytes = new byte[n];
        Marshal.Copy(label, bytes, 0, n);
        Console.Error.WriteLine("progress " + done + "/" + total + " " +
                                Encoding.GetString(bytes));
      }
      if (done == CancelAt) Cancel = true;
      return Cancel ? 1 : 0;
    }
  }

  // True with the document in `answer`, false with the failure message.
  public static bool JsonToXml(string token, string sbbId, string bbtype,
                               uint flags, string home, string logDir,
                               uint deadlineMs, Progress progress,
                               out string answer) {
    Encoding encoding = (flags & QUORVANE_UTF8) != 0
                            ? (Encoding)new UTF8Encoding(false)
                            : Encoding.GetEncoding(936);
    QuorvaneOptions options = new QuorvaneOptions();
    options.size = (uint)Marshal.SizeOf(typeof(QuorvaneOptions));
    options.flags = flags;
    options.home = NativeText(home, encoding);
    options.logDir = NativeText(logDir, encoding);
    options.deadlineMs = deadlineMs;
    // The delegate stays referenced until the call returns: the library
    // calls it until then.
    QuorvaneProgress callback = progress.OnProgress;
    options.progress = callback;
    IntPtr buffer;
    UIntPtr length;
    int ok;
    try {
      ok = QuorvaneJsonToXmlEx(NulTerminated(token, encoding),
                               NulTerminated(sbbId, encoding),
                               NulTerminated(bbtype, encoding), ref options,
                               out buffer, out length);
    } finally {
      Marshal.FreeHGlobal(options.home);
      Marshal.FreeHGlobal(options.logDir);
    }
    GC.KeepAlive(callback);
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
    // Where the assembly lies: the executable is Mono's or dotnet's.
    string home = AppDomain.CurrentDomain.BaseDirectory;
    string logDir = null;
    uint deadlineMs = 0;
    Progress progress = new Progress();
    int i = 0;
    for (; i < args.Length && args[i].StartsWith("--"); ++i) {
      bool valued = i + 1 < args.Length;
      if (args[i] == "--utf8") {
        flags |= QUORVANE_UTF8;
      } else if (args[i] == "--reason") {
        flags |= QUORVANE_REASON;
      } else if (args[i] == "--progress") {
        progress.Show = true;
      } else if (args[i] == "--version") {
        Console.WriteLine(Marshal.PtrToStringAnsi(QuorvaneVersion()));
        return 0;
      } else if (valued && args[i] == "--home") {
        home = args[++i];
      } else if (valued && args[i] == "--log-dir") {
        logDir = args[++i];
      } else if (valued && args[i] == "--deadline") {
        deadlineMs = uint.Parse(args[++i]);
      } else if (valued && args[i] == "--cancel-at") {
        progress.CancelAt = int.Parse(args[++i]);
      } else {
        i = args.Length;
      }
    }
    int rest = args.Length - i;
    if (rest != 2 && rest != 3) {
      Console.Error.WriteLine(
          "usage: QuorvaneSample [--utf8] [--reason] [--home DIR] " +
          "[--log-dir DIR] [--deadline MS] [--progress] [--cancel-at N] " +
          "TOKEN SBBID [BBTYPE]");
      return 2;
    }
    Encoding encoding = (flags & QUORVANE_UTF8) != 0
                            ? (Encoding)new UTF8Encoding(false)
                            : Encoding.GetEncoding(936);
    progress.Encoding = encoding;
    string answer;
    bool ok = JsonToXml(args[i], args[i + 1], rest == 3 ? args[i + 2] : "10",
                        flags, home, logDir, deadlineMs, progress, out answer);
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
