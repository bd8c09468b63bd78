#pragma once

namespace nuv {

// The virtual network adapter that OpenVPN needs, checked and installed with the install
// folder's device tool. Without one, the kernel's TUN driver counts as always present.
class TapAdapter {
public:
    virtual ~TapAdapter() = default;
    virtual bool IsTapInstalled() = 0;
    virtual bool InstallTap() = 0;
    virtual bool UpdateTap() = 0;
};

}  // namespace nuv
