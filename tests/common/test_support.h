// Small helpers of the application services' tests.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/log.h>

#include "common/cache_folder.h"

// A fresh private directory below the temporary folder, removed with its
// content when the object goes.
class TempDir {
 public:
  TempDir() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/revenna-test-XXXXXX";
    path_ = pattern;
    if (mkdtemp(&path_[0]) == nullptr) path_.clear();
  }
  ~TempDir() {
    if (!path_.empty()) RemoveTreeNoFollow(wxString::FromUTF8(path_.c_str()));
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteTextFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool PathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Runs a shell command; true when it exits with status 0.
inline bool RunCommand(const std::string& command) { return std::system(command.c_str()) == 0; }

// Single-quotes a path for the shell.
inline std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

// Collects every message that reaches the log while it is active.
class CapturingLog : public wxLog {
 public:
  CapturingLog() : previous_(wxLog::SetActiveTarget(this)) {}
  ~CapturingLog() override { wxLog::SetActiveTarget(previous_); }
  std::vector<wxString> messages;

 protected:
  void DoLogRecord(wxLogLevel, const wxString& msg, const wxLogRecordInfo&) override {
    messages.push_back(msg);
  }

 private:
  wxLog* previous_;
};
