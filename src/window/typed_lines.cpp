// The typed-line queue and its stream buffer.
#include "window/typed_lines.h"

#include <utility>

namespace korv {

TypedLines::TypedLines() : buffer_(*this), stream_(&buffer_) {}

void TypedLines::push(std::string line) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    // The added line end keeps even an empty line one character long, so underflow() has a
    // character to return.
    line += '\n';
    lines_.push_back(std::move(line));
  }
  arrived_.notify_all();
}

void TypedLines::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // With the queue empty and closed_ set, a waiting underflow() wakes and returns eof.
    lines_.clear();
  }
  arrived_.notify_all();
}

TypedLines::Buffer::int_type TypedLines::Buffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  std::unique_lock lock(owner_.mutex_);
  owner_.arrived_.wait(lock, [this] { return !owner_.lines_.empty() || owner_.closed_; });
  if (owner_.lines_.empty()) return traits_type::eof();
  // The get area points into current_, so the text is moved there before the queue entry goes.
  current_ = std::move(owner_.lines_.front());
  owner_.lines_.pop_front();
  setg(current_.data(), current_.data(), current_.data() + current_.size());
  return traits_type::to_int_type(*gptr());
}

}  // namespace korv
