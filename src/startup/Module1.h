#pragma once
// The start-up procedure: the component check, then the chain of start-up windows.

namespace startup {

// The program's entry after the application object exists. Returns once the first window is up;
// the program then runs on window events.
void Main();

} // namespace startup
