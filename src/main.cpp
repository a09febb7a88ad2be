#include "app/run.h"
#include "shell/gtk/gtk_platform.h"

int main()
{
    tessaly::app::run(tessaly::shell::gtk::create_platform());
    return 0;
}
