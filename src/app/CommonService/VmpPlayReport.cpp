/*
 * Copies the fields into a play record, coding a continuous play as action 0 and a click as 1.
 */
#include "app/CommonService/VmpPlayReport.h"

#include "app/CommonService/VmpPlaySQLLog.h"
#include "app/CommonService/VmpReportInterface.h"

void VmpPlayReport::report() const {
  VmpPlaySQLLog record;
  record.infohash = infohash;
  record.mid = mid;
  record.eid = eid;
  record.vid = vid;
  record.action = isLian ? 0 : 1;
  record.videoType = mediaType;
  VmpReportInterface::sharedInstance()->addASQLog(record);
}
