#pragma once

// Controls of the updater's progress window, by the identifiers its logic uses.
namespace nuv::update_ids {

constexpr int kOverallBar = 1000;        // share of the list downloaded, 0 to 100
constexpr int kFileBytesText = 1001;     // "다운로드 : ..."
constexpr int kOutcomeText = 1002;       // how the run ended
constexpr int kOverallCountText = 1003;  // "전체 : k / n 완료"
constexpr int kFileBar = 1004;           // share of the current file, 0 to 100

}  // namespace nuv::update_ids
