/*
 * Exits with the media element query's status when there is one; otherwise prepares the
 * environment, then creates and runs the platform.
 */
#include "app/run.h"
#include "shell/gtk/gtk_media_engine.h"
#include "shell/gtk/gtk_platform.h"
#include "shell/gtk/gtk_web_process_environment.h"

int main(int argc, char** argv)
{
    if (auto status = tessaly::shell::gtk::answer_media_element_query(argc, argv))
        return *status;
    tessaly::shell::gtk::prepare_web_process_environment();
    tessaly::app::run(tessaly::shell::gtk::create_platform());
    return 0;
}
