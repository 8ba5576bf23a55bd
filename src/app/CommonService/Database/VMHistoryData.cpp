/*
 * Decides whether a history entry is complete, asking more of long videos than of short ones.
 */
#include "app/CommonService/Database/VMHistoryData.h"

#include "app/CommonService/Database/VMDBServiceHistory.h"

bool VMHistoryData::isValid() const {
  if (mediaModel.empty()) return false;
  if (!VMDBServiceHistory::isMicroVideo(mediaModel)) {
    // serialindex only has to be set; an empty text in it passes, unlike the other two.
    if (serialID.empty() || !serialindex || serialTitle.empty()) return false;
  }
  return !mid.empty() && !mediaName.empty() && !mediaRate.empty() && !playRateName.empty() && !startPlayTime.empty() &&
         !playPositionTime.empty();
}
