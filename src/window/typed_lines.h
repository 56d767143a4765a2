// Lines typed in the desktop window, read by the run as its keyboard.
#pragma once

#include <condition_variable>
#include <deque>
#include <istream>
#include <mutex>
#include <streambuf>
#include <string>

namespace korv {

// A queue of typed lines that reads as a stream. The window's thread adds each line when
// Enter is pressed; the run reads them on its own thread, waiting until a line is there.
// After close() (the window was closed) the stream ends at once: lines typed ahead and
// not yet read are dropped, so the run stops at its next read.
class TypedLines {
 public:
  TypedLines();
  TypedLines(const TypedLines&) = delete;
  TypedLines& operator=(const TypedLines&) = delete;

  void push(std::string line);  // without the line end
  void close();
  std::istream& stream() { return stream_; }

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(TypedLines& owner) : owner_(owner) {}

   protected:
    int_type underflow() override;

   private:
    TypedLines& owner_;
    std::string current_;
  };

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::string> lines_;
  bool closed_ = false;
  Buffer buffer_;
  std::istream stream_;
};

}  // namespace korv
