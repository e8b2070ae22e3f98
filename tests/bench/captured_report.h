// A report stream that collects what is printed to it in memory, for checking
// the exact text the benchmark prints.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

class CCapturedReport {
 public:
  CCapturedReport() : file_(open_memstream(&data_, &size_)) {}
  CCapturedReport(const CCapturedReport&) = delete;
  CCapturedReport& operator=(const CCapturedReport&) = delete;
  ~CCapturedReport() {
    std::fclose(file_);
    std::free(data_);
  }

  FILE* File() const { return file_; }
  std::string Text() {
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  FILE* file_;
};
