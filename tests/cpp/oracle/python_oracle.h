#pragma once

// Lets a test take its expected values from the host interpreter itself: a
// Python script prints one case per line, the test runs our function on the
// same input and compares. Inputs travel as hex so any byte or code point
// (lone surrogates included) survives the pipe.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace oracle {

struct PythonRun {
  bool interpreter_missing = false;
  int exit_status = 0;
  std::vector<std::string> lines;
};

inline PythonRun run_python(const std::string& script) {
  const auto dir = std::filesystem::temp_directory_path();
  std::string path = (dir / "python_oracle_XXXXXX").string();
  const int fd = mkstemp(path.data());
  PythonRun run;
  if (fd < 0) {
    run.exit_status = -1;
    return run;
  }
  close(fd);
  std::ofstream(path) << script;
  FILE* pipe = popen(("python3 " + path + " 2>&1").c_str(), "r");
  std::string output;
  if (pipe) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
  }
  const int status = pipe ? pclose(pipe) : -1;
  std::remove(path.c_str());
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.interpreter_missing = run.exit_status == 127;  // the shell found no python3
  std::istringstream stream(output);
  for (std::string line; std::getline(stream, line);) run.lines.push_back(line);
  return run;
}

// Splits one case line at single spaces; empty fields are kept.
inline std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out(1);
  for (const char c : line) {
    if (c == ' ') {
      out.emplace_back();
    } else {
      out.back().push_back(c);
    }
  }
  return out;
}

inline std::string bytes_from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Code points written by Python as s.encode("utf-32-be", "surrogatepass").hex().
inline std::u32string code_points_from_hex(std::string_view hex) {
  std::u32string out;
  for (std::size_t i = 0; i + 7 < hex.size(); i += 8) {
    out.push_back(static_cast<char32_t>(std::stoul(std::string(hex.substr(i, 8)), nullptr, 16)));
  }
  return out;
}

// The Python side of the two helpers above, for scripts to paste in.
inline constexpr std::string_view kPythonHexHelpers = R"(
def cp_hex(s):
    return s.encode("utf-32-be", "surrogatepass").hex()
)";

}  // namespace oracle

// Runs `script` and binds its output lines to `lines`; skips the test when
// python3 is not installed and fails it when the script itself fails.
#define ORACLE_LINES(lines, script)                                                                     \
  const auto oracle_run_ = ::oracle::run_python(script);                                                \
  if (oracle_run_.interpreter_missing) GTEST_SKIP() << "python3 is not available";                      \
  ASSERT_EQ(oracle_run_.exit_status, 0) << (oracle_run_.lines.empty() ? "" : oracle_run_.lines.back()); \
  const std::vector<std::string>& lines = oracle_run_.lines
