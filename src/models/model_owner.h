// CModelOwner: what a model asks of the context that holds it. The context lies above the models,
// so a model reaches it only through this interface.
#pragma once

#include "zor/types.h"

class CGeoAutoDefineModel;

class CModelOwner {
 public:
  // Defines the automatic model from the image with the two displacements by trial finds and
  // settles the owner's status: the failed-definition status when no model was found, else that
  // status cleared and the preprocessing reset.
  virtual void DefineModelAutomatically(CGeoAutoDefineModel* model, zor::ZorId image, double first,
                                        double second) = 0;

 protected:
  CModelOwner() = default;
  CModelOwner(const CModelOwner&) = default;
  CModelOwner& operator=(const CModelOwner&) = default;
  ~CModelOwner() = default;
};
