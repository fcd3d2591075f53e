// measure.cpp - takes readings with the C++ layer vlcr.hpp: sets up one channel of a device and
// prints N readings; any failure arrives as vlcr::Error with the library's message.
//
// Usage: measure [DEVICE-NAME [CHANNEL [COUNT]]]   (default: first declared device, channel 0, 5)
#include <vlcr.hpp>

#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  try {
    std::string name;
    if (argc > 1) {
      name = argv[1];
    } else {
      const auto entries = vlcr::devices();
      if (entries.empty()) {
        std::cerr << "no device is declared in the configuration\n";
        return 1;
      }
      name = entries.front().name;
    }
    const auto channel_number = static_cast<std::uint16_t>(argc > 2 ? std::stoul(argv[2]) : 0);
    const unsigned long count = argc > 3 ? std::stoul(argv[3]) : 5;

    vlcr::Device device(name);  // closed again however main is left
    std::cout << name << ": id " << device.id() << ", " << device.channel_count() << " channel(s)\n";

    const vlcr::Channel channel = device.channel(channel_number);
    channel.set_frequency(vlcr::Frequency::kHz1);
    const vlcr::Speed speed = channel.speed();
    std::cout << "channel " << channel.number() << ": level " << channel.level() << ", speed "
              << speed.speed << " x" << speed.average_count << ", range " << channel.range() << '\n';

    for (unsigned long i = 0; i < count; ++i) {
      const vlcr::Measurement m = channel.measure();
      std::cout << i << ": C = " << m.capacitance << " F, D = " << m.loss << ", status " << m.status
                << '\n';
    }
    return 0;
  } catch (const vlcr::Error& error) {
    std::cerr << error.what() << '\n';
    return 1;
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 2;
  }
}
