// A services/-level file that declares a function of the window layer itself
// instead of including its header, and calls it.
namespace kelp {

void CursorOff();

void ProbeUpwardCall() { CursorOff(); }

}  // namespace kelp
