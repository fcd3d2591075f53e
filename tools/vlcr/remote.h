// `vlcr --connect HOST:PORT`: get, set and measure through a running vlcr-scpi instead of the
// library, for a board that the server holds (the library would answer 20003). The settings
// travel as the selectors and numbers of the server's VLCR node, so they read and print as
// they do locally.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "records.h"
#include "settings.h"

namespace vlcr::tool {

// The address given with --connect, or nullptr when the commands use the library.
const std::string* connect_address();
void set_connect_address(std::string address);

// The server could not be reached, or refused a command: what() holds its SCPI error.
struct RemoteError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Remote {
public:
    explicit Remote(const std::string& address);  // HOST:PORT, IPv6 in brackets
    ~Remote();
    Remote(const Remote&) = delete;
    Remote& operator=(const Remote&) = delete;

    const std::string& address() const { return address_; }
    // The board's kind, the second field of *IDN?.
    std::string kind();
    // One line answered to a query message.
    std::string ask(std::string_view query);
    // Throws RemoteError naming `context` when the server queued an error.
    void check(std::string_view context);

    // A setting call of the settings table, on the VLCR node; throws RemoteError.
    void get(const SettingCall* call, std::uint16_t channel, CallValues& values);
    void set(const SettingCall* call, std::uint16_t channel, const CallValues& values);
    // Every setting of a channel, as read_settings gives them from the library; a setting
    // the server refused carries code -1.
    std::vector<SettingRead> read_settings(std::uint16_t channel);
    // READ? on a channel, with the frequency selector it was taken at.
    Reading read(std::uint16_t channel);

private:
    void send(std::string_view message);
    std::string header(const SettingCall* call) const;

    std::string address_;
    int fd_ = -1;
    std::string pending_;
};

}  // namespace vlcr::tool
