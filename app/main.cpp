// Entry point: one application object, run once, every engine error reported
// as a single line on standard error. The exit code is always 0.
#include "app/MuscleApp.h"

#include <OgreException.h>

#include <cstdio>
#include <exception>

int main()
{
    MuscleApp app;
    try
    {
        app.run();
    }
    catch (Ogre::Exception& e)
    {
        std::fprintf(stderr, "An exception has occured! %s\n", e.getDescription().c_str());
    }
    catch (std::exception& e)
    {
        // GUI library errors are not engine exceptions; report them the same way
        // rather than letting the process abort.
        std::fprintf(stderr, "An exception has occured! %s\n", e.what());
    }
    return 0;
}
