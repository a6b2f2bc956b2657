#pragma once
// Registers the productization forms with the application object, so that the
// main window's form switches open them without depending on this folder.

class CBrenlowApp;

// Step 1 of the wizard for the "p" switch, the finalization form for "f".
void RegisterProductizeForms(CBrenlowApp& app);
