/*
 * Runs one whole-file write at a time. Begin parks the request in job_, Write leaves its outcome
 * in result_, and Done joins the thread, frees job_ and hands the outcome over.
 */
#include "host/session/session_writer.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace {

WholeWritten Write(WholeWrite& write) {
  // Zero is a real cut that keeps only the inputs at tick 0; a negative value keeps them all.
  if (write.cutAfter >= 0) write.inputs.CutAfter(write.cutAfter);
  std::error_code code;
  const std::filesystem::path parent = std::filesystem::path(write.path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, code);
  WholeWritten written;
  written.ok = WriteSessionFile(write.path, write.log, write.inputs, &written.error,
                                &written.length, &written.crc);
  return written;
}

}  // namespace

SessionFileWriter::~SessionFileWriter() {
  if (thread_.joinable()) thread_.join();
}

void SessionFileWriter::Begin(WholeWrite write, bool wait) {
  // Joins the earlier thread, since assigning over a joinable one would end the program; an
  // outcome not yet collected is dropped.
  Done(true);
  job_ = std::make_unique<WholeWrite>(std::move(write));
  finished_.store(false);
#ifdef __EMSCRIPTEN__
  wait = true;  // the page has no threads
#endif
  if (!wait) {
    try {
      thread_ = std::thread([this] {
        result_ = Write(*job_);
        // Pairs with the acquire in Done: whoever sees true also sees result_ complete.
        finished_.store(true, std::memory_order_release);
      });
      return;
    } catch (const std::system_error&) {
      // No thread to be had: written here.
    }
  }
  result_ = Write(*job_);
  finished_.store(true);
}

std::optional<WholeWritten> SessionFileWriter::Done(bool wait) {
  if (job_ == nullptr) return std::nullopt;
  if (!wait && !finished_.load(std::memory_order_acquire)) return std::nullopt;
  if (thread_.joinable()) thread_.join();
  job_.reset();
  return std::exchange(result_, {});
}
