// The plug-in module. Its one export, InitializeASI, lives in the client library; this reference
// keeps it in the module.
extern "C" void InitializeASI();

__attribute__((used)) static void (*const entry)() = &InitializeASI;
