// Counts the GDI objects this process creates and deletes, by routing its own
// imports of the GDI creation and deletion functions through counters.
// Wine's GetGuiResources does not count, so tests use this instead.
#pragma once

class GdiObjectCounter {
public:
    GdiObjectCounter();   // starts counting
    ~GdiObjectCounter();  // restores the imports
    GdiObjectCounter(const GdiObjectCounter&) = delete;
    GdiObjectCounter& operator=(const GdiObjectCounter&) = delete;
    // Objects created and not deleted since counting started.
    long Outstanding() const;
    long Created() const;
    bool Installed() const { return installed_; }

private:
    bool installed_ = false;
};
