// Programs of the machine the tests were built for, started by a test that
// runs on another one: a cross build's tests run under qemu's user mode,
// and since no binfmt handler is registered for that machine, every child
// of it goes through the emulator too. A native build has no emulator, and
// these leave command lines as they are.
#ifndef QUORVANE_TESTS_SUPPORT_EMULATOR_H_
#define QUORVANE_TESTS_SUPPORT_EMULATOR_H_

#include <string>
#include <vector>

// True when the tests run under an emulator (QUORVANE_TEST_EMULATOR, the
// cross build's CMAKE_CROSSCOMPILING_EMULATOR).
bool UnderEmulator();

// `argv` with the emulator's words before it when argv[0] is a program of
// this build's machine (an ELF executable of it) and the tests run under an
// emulator; else `argv` itself. Programs of the machine running the tests
// (the system's tools, the sample web service) stay as they are.
std::vector<std::string> Emulated(const std::vector<std::string>& argv);

// `argv` with the variables `env` ("NAME=value") in its environment: through
// /usr/bin/env, or under the emulator as the emulator's own -E options, so
// that they reach the emulated program and not the emulator (LD_PRELOAD,
// LD_LIBRARY_PATH).
std::vector<std::string> WithEnvironment(const std::vector<std::string>& env,
                                         const std::vector<std::string>& argv);

#endif  // QUORVANE_TESTS_SUPPORT_EMULATOR_H_
