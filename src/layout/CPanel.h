#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "layout/PanelGeometry.h"

namespace nuv {

class ResizerHost;

// A node of the layout tree: an area in the hooked window, the parent edges it follows
// (its anchor), the margins it had to them when it joined its parent, and the limits of its
// size. Laying out a panel places its children, and they their own, from the top down.
class CPanel {
public:
    CPanel() = default;
    CPanel(std::string name, const PanelRect& area) : area_(area), name_(std::move(name)) {}
    // Deletes the children.
    virtual ~CPanel();
    CPanel(const CPanel&) = delete;
    CPanel& operator=(const CPanel&) = delete;

    // Places every child in this panel's present area, in the order they were added.
    virtual void OnResized();
    // Takes `panel` away from its former parent (refused when that fails) and appends it,
    // recording its margins to this panel's area as they are now. A panel without a parent
    // must come from `new`: this panel owns it from then on. Refused for null, for this panel
    // itself and for one of its ancestors, which would make the tree a loop; a refused panel
    // stays where, and whose, it was.
    virtual bool AddChild(CPanel* panel);
    // Unlinks a child; the caller owns it afterwards. False when it is not a child.
    virtual bool RemoveChild(CPanel* panel);
    // Stores the anchor, completed so that each direction has a rule: top when neither top
    // nor bottom is named, left when neither left nor right is.
    virtual void SetAnchor(int anchor);
    // Refused (false, nothing changes) when the minimum would exceed the maximum in either
    // direction, or the maximum fall below the minimum.
    virtual bool SetMinSize(PanelSize size);
    virtual bool SetMaxSize(PanelSize size);
    // One line for diagnostics: name, type, anchor, size, area, limits, parent, children.
    virtual std::string ToString() const;
    virtual std::string GetTypeName() const { return "CPanel"; }
    // The window the tree is attached to; only the root knows it, every other panel asks
    // its parent.
    virtual ResizerHost* GetHookedWnd() const;

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    const PanelRect& Area() const { return area_; }
    void SetArea(const PanelRect& area) { area_ = area; }
    int Anchor() const { return anchor_; }
    const PanelMargins& Margins() const { return margins_; }
    PanelSize MinSize() const { return minSize_; }
    PanelSize MaxSize() const { return maxSize_; }
    CPanel* Parent() const { return parent_; }
    const std::vector<std::unique_ptr<CPanel>>& Children() const { return children_; }

    // Depth-first, this panel before its children; the first panel whose name matches with
    // letter case ignored, or null.
    CPanel* Find(std::string_view name);
    // Every panel of the subtree, in the order Find visits them.
    void ForEach(const std::function<void(CPanel&)>& visit);

protected:
    void DeleteChildren() { children_.clear(); }

private:
    // Where a child goes in this panel's area by its anchor, margins and limits.
    PanelRect PlaceChild(const CPanel& child) const;

    PanelRect area_;
    int anchor_ = kAnchorLeft | kAnchorTop;
    std::string name_;
    CPanel* parent_ = nullptr;
    std::vector<std::unique_ptr<CPanel>> children_;
    PanelMargins margins_;
    PanelSize minSize_{10, 10};
    PanelSize maxSize_{kNoSizeLimit, kNoSizeLimit};
};

}  // namespace nuv
