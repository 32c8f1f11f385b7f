#pragma once

// Base of the drawing objects (fonts, regions, palettes): whether a platform object exists.
class CGdiObject {
public:
    virtual ~CGdiObject() = default;
    // Releases the platform object; answers whether there was one.
    virtual int DeleteObject() = 0;
    virtual bool HasObject() const = 0;
};
