#pragma once

// The library's application object, made when libGavinor.so is loaded; its
// initialisation only reports success.
class CGavinorApp {
public:
    CGavinorApp() = default;
    virtual ~CGavinorApp();
    virtual bool InitInstance();
    // The object of the loaded library.
    static CGavinorApp* GetApp();
};
