/*
 * Keeps the library's application object at namespace scope and hands out its address.
 */
#include "legacy/gavinor/GavinorApp.h"

namespace {
CGavinorApp theApp;
}

CGavinorApp::~CGavinorApp() = default;

bool CGavinorApp::InitInstance() { return true; }

CGavinorApp* CGavinorApp::GetApp() { return &theApp; }
