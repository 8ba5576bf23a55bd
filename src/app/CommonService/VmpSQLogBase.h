#pragma once
// A statistics record: it knows its base URL and its fields and turns
// itself into one GET URL. The common fields "dev", "mac", "ver", "nt",
// "fudid", "sid" come first (unless the record says otherwise), then the
// record's own keys in the order it lists them; nothing is sorted. Values
// are escaped as URL arguments, keys are written as they are.
//
// Hosts are settings rows ("app_stat_host", "partner_report_host"); a
// record never spells a host. Building a URL reads the record and
// read-only device facts only; any thread.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class VmpSQLogBase {
public:
  using Params = std::map<std::string, std::string>;

  virtual ~VmpSQLogBase() = default;

  // --- hooks -------------------------------------------------------------
  // Scheme, host and path of the base URL; nullopt: the record is not sent.
  virtual std::optional<std::string> getReportURL() const = 0;
  virtual bool shouldAddHeaderParams() const { return true; }
  virtual std::vector<std::string> otherParamsSortedKeys() const { return {}; }
  // Adds a text for every key of otherParamsSortedKeys().
  virtual void addOtherParams(Params& params) const { (void)params; }

  // --- derived -----------------------------------------------------------
  // The base URL, taken from getReportURL() once.
  const std::optional<std::string>& reportURL() const;
  static const std::vector<std::string>& headerParamsSortedKeys();
  void addHeaderParams(Params& params) const;
  std::vector<std::string> sortedParamKeys() const;
  Params logParams() const;
  std::optional<std::string> logReportURL() const;

  // "nt": 1 Wi-Fi, 2 cellular, -1 no network, 3 anything else.
  static std::string networkType();
  static std::string apptype();

  // --- helpers for records ------------------------------------------------
  // "http://" + the statistics host + path.
  static std::string statisticsURL(std::string_view path);
  static std::string partnerURL(std::string_view path);
  // A double truncated toward zero, in decimal.
  static std::string integerText(double value);
  // "%d" when not 0, else empty.
  static std::string videoTypeText(std::int32_t videoType);
  // The device's local IP address, or empty.
  static std::string localIP();
  // Wall-clock now, seconds since 1970 (the platform clock).
  static double now();

protected:
  VmpSQLogBase() = default;
  VmpSQLogBase(const VmpSQLogBase&) = default;
  VmpSQLogBase& operator=(const VmpSQLogBase&) = default;

private:
  mutable std::optional<std::optional<std::string>> m_reportURL;
};
