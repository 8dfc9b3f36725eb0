#include "dos/video_mirror.h"

#include <cstring>

namespace corvane::dos {

std::uint32_t VideoMirror::Base() const {
  const std::uint8_t mode = screen_.video_mode();
  if (mode == Screen::kMonoMode) return kMonoTextSegment * 16u;
  if (mode <= 3) return kColourTextSegment * 16u;
  return 0;  // a graphics mode: no text page
}

void VideoMirror::Pull() {
  const std::uint32_t base = Base();
  if (!valid_ || base != base_ || base == 0) return;
  const std::uint8_t* page = memory_.At(base);
  if (std::memcmp(page, shadow_.data(), kPageBytes) == 0) return;
  for (std::size_t i = 0; i < kPageBytes; i += 2) {
    if (page[i] == shadow_[i] && page[i + 1] == shadow_[i + 1]) continue;
    const int cell = static_cast<int>(i / 2);
    screen_.SetCell(cell / Screen::kColumns, cell % Screen::kColumns, Cell{page[i], page[i + 1]});
    shadow_[i] = page[i];
    shadow_[i + 1] = page[i + 1];
  }
  generation_ = screen_.generation();
}

void VideoMirror::Push() {
  const std::uint32_t base = Base();
  if (base == 0) {
    valid_ = false;
    return;
  }
  if (valid_ && base == base_ && generation_ == screen_.generation()) return;
  std::uint8_t* page = memory_.At(base);
  for (int row = 0; row < Screen::kRows; ++row) {
    const Cell* cells = screen_.RowCells(row);
    for (int column = 0; column < Screen::kColumns; ++column) {
      const std::size_t i = static_cast<std::size_t>(row * Screen::kColumns + column) * 2;
      page[i] = cells[column].ch;
      page[i + 1] = cells[column].attr;
    }
  }
  std::memcpy(shadow_.data(), page, kPageBytes);
  base_ = base;
  generation_ = screen_.generation();
  valid_ = true;
}

}  // namespace corvane::dos
