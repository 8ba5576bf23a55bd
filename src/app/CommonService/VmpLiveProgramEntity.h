#pragma once
// One programme of a live channel; also the record of the live bookings store
// and the booking reminders. `status`: "3" on air, "2" ended, "4" future and
// bookable, anything else not available.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

class VmpLiveProgramEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpLiveProgramEntity)
  std::optional<std::string> programID;    // the key of a booking
  std::optional<std::string> timestamp;    // start time
  std::optional<std::string> endtimestamp; // end time
  std::optional<std::string> time;         // the start time as displayed
  std::optional<std::string> name;
  std::optional<std::string> status;
  std::optional<std::string> liveID;   // not in the programme's JSON; copied from the list
  std::optional<std::string> liveName; // set by the live channel page and the bookings store
  bool isOrdered = false;              // the programme is booked
};
