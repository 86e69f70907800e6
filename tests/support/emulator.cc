#include "support/emulator.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// The emulator's command line, its words separated by spaces
// ("qemu-aarch64 -L /").
std::vector<std::string> EmulatorWords() {
  std::vector<std::string> words;
#ifdef QUORVANE_TEST_EMULATOR
  std::istringstream list(QUORVANE_TEST_EMULATOR);
  std::string word;
  while (list >> word) words.push_back(word);
#endif
  return words;
}

// The ELF machine of an executable, or EM_NONE when `path` is none (a
// script, a shared library without an interpreter, no file).
uint16_t ExecutableMachine(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Elf64_Ehdr header;
  if (!in.read(reinterpret_cast<char*>(&header), sizeof(header)) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64) {
    return EM_NONE;
  }
  if (header.e_type == ET_EXEC) return header.e_machine;
  if (header.e_type != ET_DYN) return EM_NONE;
  // A position-independent executable names its loader; a library does not.
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    in.seekg(
        static_cast<std::streamoff>(header.e_phoff + i * sizeof(Elf64_Phdr)));
    if (!in.read(reinterpret_cast<char*>(&segment), sizeof(segment))) break;
    if (segment.p_type == PT_INTERP) return header.e_machine;
  }
  return EM_NONE;
}

// The machine this program was built for.
uint16_t OwnMachine() {
  static const uint16_t machine = ExecutableMachine("/proc/self/exe");
  return machine;
}

// True when `argv` starts a program that must go through the emulator.
bool NeedsEmulator(const std::vector<std::string>& argv) {
  return !argv.empty() && UnderEmulator() &&
         ExecutableMachine(argv[0]) == OwnMachine();
}

}  // namespace

bool UnderEmulator() { return !EmulatorWords().empty(); }

std::vector<std::string> Emulated(const std::vector<std::string>& argv) {
  if (!NeedsEmulator(argv)) return argv;
  std::vector<std::string> line = EmulatorWords();
  line.insert(line.end(), argv.begin(), argv.end());
  return line;
}

std::vector<std::string> WithEnvironment(const std::vector<std::string>& env,
                                         const std::vector<std::string>& argv) {
  if (!NeedsEmulator(argv)) {
    std::vector<std::string> line = {"/usr/bin/env"};
    line.insert(line.end(), env.begin(), env.end());
    line.insert(line.end(), argv.begin(), argv.end());
    return line;
  }
  std::vector<std::string> line = EmulatorWords();
  for (const std::string& variable : env) {
    line.push_back("-E");
    line.push_back(variable);
  }
  line.insert(line.end(), argv.begin(), argv.end());
  return line;
}
