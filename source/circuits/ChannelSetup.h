#pragma once

namespace tolvane
{
// The three switch settings that change circuit values: console load, recorded pickup, recorded cable.
struct ChannelSetup
{
    int load = 1;   // 0 150 ohm, 1 600 ohm, 2 1.5k ohm
    int pickup = 0; // 0 Precision, 1 Jazz (both pickups), 2 passive humbucker
    int cable = 1;  // 0 modern short, 1 modern long, 2 vintage coiled

    bool operator==(const ChannelSetup&) const = default;
};
} // namespace tolvane
