#include "service/core/servicemain.h"

int main(int argc, char** argv)
{
    return cv740srvMain(argc, argv);
}
