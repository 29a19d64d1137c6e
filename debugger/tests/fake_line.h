// A serial service that plays the controller's end of the line from a script:
// what PELIKAN sends is collected, what it receives comes from a queue. When
// the queue is empty the line is silent, answered as SERLINK answers an empty
// ring (AX 0100h) or as the host service does after its time-out (AH 80h).
// Between the bytes it can answer "no byte" too, as a real line does while
// the next byte is still on its way. Dropping the queue (function 0Ah) is
// counted; with DropOnPurge it empties the queue as the host service does,
// and what was given to FeedAfterPurge comes then, as frames the controller
// sends after the drop.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "dos/dos_serial.h"

namespace pelikan::testing {

class FakeLine : public dos::SerialService {
 public:
  enum class Empty { kSerlink, kHostTimeout };

  explicit FakeLine(Empty empty = Empty::kSerlink, int gaps = 0) : empty_(empty), gaps_(gaps) {}

  std::uint16_t Call(std::uint8_t bAh, std::uint8_t bAl, std::uint16_t wDx) override {
    lastPort = wDx;
    switch (bAh) {
      case dos::kSerialInit:
        initByte = bAl;
        return 0x6000;
      case dos::kSerialSend:
        sent.push_back(bAl);
        return 0x6000;
      case dos::kSerialReceive:
        if (!line_.empty() && gapLeft_ == 0) {
          const std::uint8_t b = line_.front();
          line_.pop_front();
          gapLeft_ = gaps_;
          return b;
        }
        if (gapLeft_ > 0) --gapLeft_;
        ++emptyAnswers;
        return empty_ == Empty::kSerlink ? 0x0100 : 0x8000;
      case dos::kSerialPurgeInput:
        ++purges;
        if (lDropOnPurge_) {
          line_.clear();
          if (!afterPurge_.empty()) {
            Feed(afterPurge_.front());
            afterPurge_.pop_front();
          }
        }
        return 0x0000;
      default:
        return 0x6000;
    }
  }

  void DropOnPurge() { lDropOnPurge_ = true; }
  void FeedAfterPurge(const std::vector<std::uint8_t>& bytes) { afterPurge_.push_back(bytes); }

  void Feed(const std::vector<std::uint8_t>& bytes) {
    line_.insert(line_.end(), bytes.begin(), bytes.end());
  }
  std::size_t Pending() const { return line_.size(); }

  std::vector<std::uint8_t> sent;
  std::uint8_t initByte = 0;
  std::uint16_t lastPort = 0xFFFF;
  long emptyAnswers = 0;
  int purges = 0;

 private:
  Empty empty_;
  int gaps_;
  int gapLeft_ = 0;
  std::deque<std::uint8_t> line_;
  bool lDropOnPurge_ = false;
  std::deque<std::vector<std::uint8_t>> afterPurge_;
};

}  // namespace pelikan::testing
