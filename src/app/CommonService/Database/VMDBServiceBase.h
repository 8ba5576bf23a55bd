#pragma once
// The common base of the table services (history, favourites, live
// bookings, ad materials). It declares nothing; it names the family.

class VMDBServiceBase {
public:
  virtual ~VMDBServiceBase() = default;
};
